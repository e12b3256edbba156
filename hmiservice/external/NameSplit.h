#pragma once
// How a caller's variable name becomes the object and attribute names of the controller's object model.

#include <string>

namespace Varnix::PF::External {

struct SplitName {
    std::string object;
    std::string attribute;
};

// For subscriptions: "Prog::S.A[2]" is object "Prog.S", attribute ".A[2]"; outside HMI mode a name without ':'
// splits at its first '.' ("Obj.Attr" is object "Obj", attribute "Attr").
SplitName SplitSubscribeName(const std::string& name, bool hmiMode);

// For writes: only "::" qualifies a name, and the attribute starts with "ValueActual" ("Prog::Arr[3]" is object
// "Prog.Arr", attribute "ValueActual[3]"; "GVar" is object "GVar", attribute "ValueActual").
SplitName SplitWriteName(const std::string& name);

}  // namespace Varnix::PF::External
