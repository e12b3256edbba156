// A virtual X display of the test's own: Xvfb picks a free display number and reports it; the
// display goes away with the object. The environment is set for GTK on it.
#pragma once

#include <string>

class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Ok() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }  // ":N"

private:
    int pid_ = -1;
    std::string name_;
};
