// The Java entry of the machine-wide PATH where it stood before the product's first install: the user's own, which the
// product's uninstall leaves. The first install records it under the product key ("UserJavaPath"); a reinstall keeps
// that record, and an installation without one took the entry for its own.
#pragma once

// On the product's first install, before the run changes anything: records under the product key that the entry
// stands in PATH, when it does. Where the product is installed already the entry may be its own, and nothing is
// written. False, with a line in the log, when the value could not be written with its way back kept.
bool RecordUserJavaPath();
// Whether the product key records that the entry stood in PATH before the first install; read before the key goes.
bool UserJavaPathStood();
