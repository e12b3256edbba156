/*
 * Counts nested callback scopes per thread, so leaving an inner scope still leaves InsideCallback
 * true.
 */
#include "service/CallbackThread.h"

namespace Varnix::PF::Service {

namespace {

thread_local int t_callbackDepth = 0;

}  // namespace

bool InsideCallback() { return t_callbackDepth > 0; }

CallbackScope::CallbackScope() { ++t_callbackDepth; }

CallbackScope::~CallbackScope() { --t_callbackDepth; }

}  // namespace Varnix::PF::Service
