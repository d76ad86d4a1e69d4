#pragma once
// Windows metafiles of a report picture: the records of an enhanced
// metafile written again as the records of a Windows (16-bit) metafile,
// and the placeable header that goes in front of such a file.
#include <cstddef>
#include <cstdint>
#include <vector>

// The Windows metafile of an enhanced metafile's bytes: the header, a
// mapping mode record (with, for the anisotropic mode, a window of the
// picture's size in its device pixels), the drawing records that have a
// Windows form, and the end record. Coordinates are cut to 16 bits; text
// goes as Latin-1 (other characters become "?"); a clipping region becomes
// its bounding rectangle. Empty for bytes that are no enhanced metafile.
std::vector<std::uint8_t> rpWinMetaFileBits(const std::uint8_t* emf, std::size_t size, std::int32_t mapMode);

// The 22-byte placeable header of a picture whose frame is that wide and
// high in 0.01 mm: bounds in 0.01 mm at 2540 units per inch, or, for a frame
// beyond 32767, bounds and units per inch scaled alike so that its larger
// side is 32767.
std::vector<std::uint8_t> rpPlaceableHeader(std::int32_t frameWidth, std::int32_t frameHeight);
