// One control of a dialog, known by its integer id: what it shows and how it may be used.
// The view draws controls from these fields; programs and tests change and read the fields.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "zv/ui/tree_model.h"

namespace zv::ui {

inline constexpr int IDC_STATIC = -1;

enum class ControlKind { Static, Edit, Button, Radio, GroupBox, Progress, Tree };
enum class Units { Dialog, Pixels };

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    Units units = Units::Dialog;
};

struct Control {
    Control(int id, ControlKind kind, std::string text, Rect rect)
        : id(id), kind(kind), text(std::move(text)), rect(rect) {}

    int id;
    ControlKind kind;
    std::string text;  // UTF-8
    Rect rect;
    bool visible = true;
    bool enabled = true;
    bool checked = false;     // radio buttons
    bool groupStart = false;  // a radio button that begins a new group
    bool titleFont = false;
    bool multiLine = false;
    bool readOnly = false;
    bool focused = false;
    std::optional<uint32_t> textColor;  // 0xRRGGBB
    // Progress bar.
    int rangeMin = 0;
    int rangeMax = 100;
    int position = 0;
    // Tree view.
    std::shared_ptr<TreeModel> tree;
};

}  // namespace zv::ui
