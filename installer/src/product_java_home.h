// The JAVA_HOME that the product's install set, as the install recorded it under the product key ("JavaHome") before
// it set it: the uninstall takes the machine's JAVA_HOME away only while it still holds that value, never by the
// uninstaller's own environment or by a folder's name. An installation without the record set none that is known.
#pragma once

#include <optional>
#include <string>

// Records, before the install points JAVA_HOME at the product's Java (`javaHome`), that the value is the product's.
// False when it could not be written with its way back kept: JAVA_HOME is not to be set then.
bool RecordProductJavaHome(const std::string& javaHome);
// The product's JAVA_HOME as recorded, where it names a folder in the install folder (the record stands in a key
// others may write); none otherwise. Read before the product key goes.
std::optional<std::string> ProductJavaHome(const std::string& installDir);
