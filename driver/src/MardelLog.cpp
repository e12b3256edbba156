#include "MardelLog.h"

namespace Mardel {

namespace {

CWYXLog g_log;  // constructed when the plug-in is loaded, destroyed when it is unloaded

}  // namespace

CWYXLog& Log() { return g_log; }

}  // namespace Mardel
