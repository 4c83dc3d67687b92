/*
 * Tests the TSPL byte stream built for the printer. build_tspl_header writes the SIZE line from
 * the width and height in mm, then fixed setup lines. build_tspl_program adds a BITMAP command
 * with the raw bitmap bytes and a PRINT line with the copy count. tspl_program joins given pieces
 * around a bitmap. Sizes keep the text they arrived in, and values of the wrong kind or out of
 * range throw std::invalid_argument.
 */
#include "renderer/tspl.hpp"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/json_fixture.hpp"

#include "core/json.hpp"

namespace labeld::renderer {
namespace {

using testing_support::json;

// A 40 x 30 mm label at 203 dpi: 319 x 239 dots, all white.
PrinterBitmap blank_40_by_30() {
  PrinterBitmap bitmap;
  bitmap.bytes_per_row = 40;
  bitmap.bitmap_height = 239;
  // 40 bytes hold 320 bits for the 319 dots of a row, so each last byte carries one bit beyond the
  // label's width.
  for (int row = 0; row < 239; ++row) bitmap.bitmap_data_bytes += std::string(39, '\xFF') + "\xFE";
  return bitmap;
}

const std::string FIXED_HEADER_LINES =
    "GAP 2 mm,0 mm\r\nDENSITY 8\r\nSPEED 4\r\nDIRECTION 1\r\nREFERENCE 0,0\r\nCLS\r\nCODEPAGE 936\r\n";

TEST(TsplProgram, BlankFortyByThirtyLabelIsTheExactByteStream) {
  const PrinterBitmap bitmap = blank_40_by_30();
  const std::string program = build_tspl_program(json("40"), json("30"), bitmap, json("1"));
  const std::string expected = "SIZE 40 mm,30 mm\r\n" + FIXED_HEADER_LINES + "BITMAP 0,0,40,239,1," +
                               bitmap.bitmap_data_bytes + "\r\nPRINT 1\r\n";
  // 100 header bytes, 20 for the BITMAP head, 40 × 239 = 9560 data bytes, 2 for the line break and
  // 9 for the PRINT line: 9691.
  EXPECT_EQ(program.size(), 9691u);
  EXPECT_EQ(program, expected);
}

TEST(TsplProgram, HeaderBuilderGivesTheProgramsFirstLines) {
  const std::string header = build_tspl_header(json("40"), json("30"));
  EXPECT_EQ(header, "SIZE 40 mm,30 mm\r\n" + FIXED_HEADER_LINES);
  EXPECT_EQ(header.size(), 100u);
  EXPECT_EQ(build_tspl_program(json("40"), json("30"), blank_40_by_30(), json("1")).substr(0, 100), header);
}

struct LineCase {
  const char* width;
  const char* height;
  const char* copies;
  const char* size_line;
  const char* print_line;
};

class TsplLines : public testing::TestWithParam<LineCase> {};

TEST_P(TsplLines, WriteReceivedValuesInTheirTextForm) {
  const LineCase& c = GetParam();
  const std::string program = build_tspl_program(json(c.width), json(c.height), PrinterBitmap{}, json(c.copies));
  EXPECT_EQ(program.substr(0, program.find("\r\n")), c.size_line);
  // Searching back from three bytes before the end skips the final line break and finds the one
  // before the PRINT line.
  EXPECT_EQ(program.substr(program.rfind("\r\n", program.size() - 3) + 2), std::string(c.print_line) + "\r\n");
}

// 40.0 and 1e-05 keep their text, copies may come as digit strings with leading zeros, and 2.0 is
// written as 2.
INSTANTIATE_TEST_SUITE_P(ReceivedKinds, TsplLines,
                         testing::Values(LineCase{"40.0", "30", "2", "SIZE 40.0 mm,30 mm", "PRINT 2"},
                                         LineCase{"40.5", "1e-05", "\"3\"", "SIZE 40.5 mm,1e-05 mm", "PRINT 3"},
                                         LineCase{"40", "30", "\"007\"", "SIZE 40 mm,30 mm", "PRINT 007"},
                                         LineCase{"40", "30", "999999999", "SIZE 40 mm,30 mm", "PRINT 999999999"},
                                         LineCase{"40", "30", "2.0", "SIZE 40 mm,30 mm", "PRINT 2"}));

// Values that would reach the printer as something it does not take: no program is built.
TEST(TsplProgram, RefusesCopiesThePrinterCannotCount) {
  // Copies must be whole numbers from 1 to 999999999, whether sent as numbers or digit strings; 0,
  // 000 and 1000000000 fail as strings too.
  for (const char* copies : {"null", "true", "false", "[2]", R"({"n": 2})", "NaN", "Infinity", "1.5", "-1", "0",
                             "1e300", "1000000000", "18446744073709551615", R"("0")", R"("000")", R"("1000000000")"}) {
    EXPECT_THROW(build_tspl_program(json("40"), json("30"), blank_40_by_30(), json(copies)), std::invalid_argument)
        << copies;
  }
}

TEST(TsplProgram, RefusesSizesThePrinterCannotTake) {
  // Sizes must be finite positive numbers; unlike copies, a string is refused even when it holds
  // digits.
  for (const char* size :
       {"true", "false", "null", "0", "-10", "-0.5", "NaN", "Infinity", R"("40")", "[40]", R"({"mm": 40})"}) {
    EXPECT_THROW(build_tspl_header(json(size), json("30")), std::invalid_argument) << size;
    EXPECT_THROW(build_tspl_program(json("40"), json(size), blank_40_by_30(), json("1")), std::invalid_argument)
        << size;
  }
}

TEST(TsplProgram, RefusesCopiesTextWithAnythingButDigits) {
  for (const char* copies :
       {R"("2\r\nPRINT 99")", R"("")", R"("-1")", R"(" 3")", R"("3a")", R"("2.5")", R"("\uff13")"}) {
    EXPECT_THROW(build_tspl_program(json("40"), json("30"), blank_40_by_30(), json(copies)), std::invalid_argument)
        << copies;
  }
}

TEST(TsplProgram, BitmapHeadNamesBytesPerRowNotDots) {
  PrinterBitmap bitmap;
  bitmap.bytes_per_row = 2;
  bitmap.bitmap_height = 1;
  bitmap.bitmap_data_bytes = "\xCF\x40";
  // The width field is the 2 bytes per row, not 16 dots, and the given tail follows the bitmap
  // bytes with no line break in between.
  EXPECT_EQ(tspl_program("SIZE\r\n", bitmap, "PRINT 1\r\n"), "SIZE\r\nBITMAP 0,0,2,1,1,\xCF\x40PRINT 1\r\n");
}

}  // namespace
}  // namespace labeld::renderer
