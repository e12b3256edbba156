// The JAVA_HOME that the product's install set, as the install recorded it under the product key ("JavaHome") before
// it set it: the uninstall takes the machine's JAVA_HOME away only while it still holds that value, never by the
// uninstaller's own environment or by a folder's name alone. An install of an earlier version set it without the
// record: its value is known only while the machine's JAVA_HOME names the packages' Java folder in the install folder
// exactly as that install wrote it, a folder that was not the user's; where no Java folder stands in the install folder
// any more, while it names a Java folder directly in the install folder in that form. A JAVA_HOME that the product key
// records as the user's before the first install is never the product's.
#pragma once

#include <optional>
#include <string>

class UserEntries;

// The packages' Java folder in the install folder (Windows form, ending with a backslash), as an install picks it: the
// first "java*", else the first "jre*"; empty where none stands.
std::string PackagesJavaFolder(const std::string& installDir);
// Records, before the install points JAVA_HOME at the product's Java (`javaHome`), that the value is the product's.
// False when it could not be written with its way back kept: JAVA_HOME is not to be set then.
bool RecordProductJavaHome(const std::string& javaHome);
// Records, as a run on the product's installation in `installDir` begins, and as an uninstall begins, the JAVA_HOME
// that an install of an earlier version set without recording it, so that the uninstall knows it as the product's;
// `stood` is the record of what stood in the folder before the product's first install. Nothing is written where the
// product key records one already, or where the machine's JAVA_HOME is not known as the product's
// (EarlierProductJavaHome). False when the record could not be written with its way back kept.
bool AdoptProductJavaHome(const std::string& installDir, const UserEntries& stood);
// The JAVA_HOME that the product key records as the product's, as it stands there; empty where it records none or it
// cannot be read.
std::string RecordedProductJavaHome();
// The product's JAVA_HOME as recorded, where it names a folder in the install folder (the record stands in a key
// others may write); without a record, the one an earlier version's install set, where it is known. None otherwise.
// Read before the product key goes, and before the folder's files go.
std::optional<std::string> ProductJavaHome(const std::string& installDir, const UserEntries& stood);
