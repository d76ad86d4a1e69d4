#pragma once
// The visitor of report objects. Band visits answer 1 to go on and 0 to stop
// the report's sequence; object visits answer 1 after drawing or skipping
// and 0 for a missing object. Each object's Accept calls the slot of its
// kind and answers what the visit answers.
#include <cstdint>

class RPRowpane;
class RPGroup;
class RPBand;
class RPGob;

class IRPVisitor {
 public:
  virtual std::int32_t VisitRowpane(RPRowpane* report) = 0;          // 0
  virtual std::int32_t VisitGroup(RPGroup* group) = 0;               // 1
  virtual std::int32_t VisitBackgroundBand(RPBand* band) = 0;        // 2
  virtual std::int32_t VisitDetailBand(RPBand* band) = 0;            // 3
  virtual std::int32_t VisitFooterBand(RPBand* band) = 0;            // 4
  virtual std::int32_t VisitForegroundBand(RPBand* band) = 0;        // 5
  virtual std::int32_t VisitHeaderBand(RPBand* band) = 0;            // 6
  virtual std::int32_t VisitSummaryBand(RPBand* band) = 0;           // 7
  virtual std::int32_t VisitBitmap(RPGob* object) = 0;               // 8
  virtual std::int32_t VisitButton(RPGob* object) = 0;               // 9
  virtual std::int32_t VisitColumn(RPGob* object) = 0;               // 10
  virtual std::int32_t VisitCompute(RPGob* object) = 0;              // 11
  virtual std::int32_t VisitCrosstab(RPGob* object) = 0;             // 12
  virtual std::int32_t VisitEllipse(RPGob* object) = 0;              // 13
  virtual std::int32_t VisitGraph(RPGob* object) = 0;                // 14
  virtual std::int32_t VisitGroupBox(RPGob* object) = 0;             // 15
  virtual std::int32_t VisitInkPic(RPGob* object) = 0;               // 16
  virtual std::int32_t VisitLine(RPGob* object) = 0;                 // 17
  virtual std::int32_t VisitOle(RPGob* object) = 0;                  // 18
  virtual std::int32_t VisitRectangle(RPGob* object) = 0;            // 19
  virtual std::int32_t VisitReport(RPGob* object) = 0;               // 20
  virtual std::int32_t VisitRoundRectangle(RPGob* object) = 0;       // 21
  virtual std::int32_t VisitTableBlob(RPGob* object) = 0;            // 22
  virtual std::int32_t VisitText(RPGob* object) = 0;                 // 23

 protected:
  ~IRPVisitor() = default;
};
