// The controller variable name of a data block's address.
#pragma once

#include <string>
#include <string_view>

// Upper-cases the address, keeps what follows its first ":" when that is not the last character, and cuts the
// rest at its last "#".
std::string ParseBlockAddress(std::string_view address);
