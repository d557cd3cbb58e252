#pragma once
// The window application's files, compiled into the program.
#include <map>
#include <string_view>

namespace santral {

// "arayuz/index.html" -> its bytes, for every embedded file.
const std::map<std::string_view, std::string_view>& arayuzDosyalari();

}  // namespace santral
