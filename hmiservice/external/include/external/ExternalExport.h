#pragma once
// Marks what the library exports: the session interface, its factory and nothing else.

#define ZVHMI_EXPORT __attribute__((visibility("default")))
