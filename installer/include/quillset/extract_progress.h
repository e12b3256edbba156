// Where the package extraction shows its progress: the progress page's status label and bar.
#pragma once

#include <string>

class IExtractProgress {
public:
    virtual ~IExtractProgress() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetPosition(int position) = 0;
};
