#pragma once
// The binary form of a compiled definition as the data source's record
// sees it: a table of objects (blocks) named by 1-based references (0 is
// none), written in the writer's byte order, with the expression writer and
// loader of the form. The form's framing belongs to the definition layer;
// these are the operations its writer and reader give the data source.
#include <cstdint>

struct RPAttrValue;
struct RPObjectDef;

class RPBinWriter {
 public:
  virtual ~RPBinWriter() = default;
  // Enters a block (copied) and gives its reference; 0 when it cannot.
  virtual std::uint32_t PutBlock(const void* data, std::uint32_t size) = 0;
  // Replaces the bytes of a block entered before (same size).
  virtual void ReplaceBlock(std::uint32_t reference, const void* data, std::uint32_t size) = 0;
  // Stores an expression; 0 for none.
  virtual std::uint32_t PutExpr(const RPAttrValue* node) = 0;
  // Stores a graphic object (with what it references); 0 for none.
  virtual std::uint32_t PutGob(const RPObjectDef* object) = 0;
  // True when numbers are to be written most significant byte first.
  virtual bool BigEndian() const = 0;
};

class RPBinReader {
 public:
  virtual ~RPBinReader() = default;
  // The bytes of an object; none for 0 or a reference outside the table.
  virtual const std::uint8_t* GetObject(std::uint32_t reference, std::uint32_t* size) = 0;
  // Loads an expression by reference; none for 0 or when it cannot.
  virtual RPAttrValue* LoadExpr(std::uint32_t reference) = 0;
  // True when the form's byte order differs from the machine's.
  virtual bool Swapped() const = 0;
};
