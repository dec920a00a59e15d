// What the table file, the work-area commands and the print device share inside DbfTable
// (DbfFile.cpp, DbfCommands.cpp, DbfPrint.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formkit/DbfTable.h"
#include "formkit/ToolCore.h"

namespace formkit::dbf {

inline void Raise(int code, std::string_view text) { SetIndexError(code, text); }

bool HasExtension(std::string_view path);
// Year, month and day in the date format in force (American, ANSI, or day first).
std::string DateText(const std::string& y, const std::string& m, const std::string& d);
// Writes the end mark after the last counted record and cuts the file there.
int WriteEndMark(WorkArea& w);

extern uint8_t spinIndex;  // the turning mark's step

}  // namespace formkit::dbf
