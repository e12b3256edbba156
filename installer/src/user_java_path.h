// The user's own Java where it stood before the product's first install: the Java entry of the machine-wide PATH, which
// the product's uninstall leaves, and the machine-wide JAVA_HOME, which the install points at the product's Java and
// the uninstall puts back. The first install records them under the product key ("UserJavaPath", "UserJavaHome"); a
// reinstall keeps that record, and an installation without one took the entry for its own and had no JAVA_HOME to
// put back.
#pragma once

#include <optional>
#include <string>

#include "registry_value.h"

class UserEntries;

// On the product's first install, before the run changes anything: records under the product key that the entry
// stands in PATH, and the JAVA_HOME that stands, where they do. Where the product is installed already (its key
// stands) they may be its own, and nothing is written. False, with a line in the log, when a value could not be written
// with its way back kept.
bool RecordUsersJava();
// Whether the product key records that the entry stood in PATH before the first install; read before the key goes.
bool UserJavaPathStood();
// The JAVA_HOME that the product key records as standing before the first install; read before the key goes.
std::optional<StoredValue> UserJavaHomeStood();
// Puts the user's JAVA_HOME back where the machine's is missing or names a folder in the install folder (the
// product's Java): one the user set since stays, and so does the machine's where the record holds no text, or names a
// folder in the install folder that the record of what stood there before the first install (`stood`) does not hold,
// for that is no JAVA_HOME of the user's.
void PutBackUserJavaHome(const StoredValue& users, const std::string& installDir, const UserEntries& stood);
