// Files compiled into the program: the window's page, the icon and the PowerShell scripts.
#pragma once

#include <string_view>

namespace velmar::embedded {

extern const std::string_view indexHTML;
extern const std::string_view iconPNG;

}  // namespace velmar::embedded
