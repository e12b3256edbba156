// The objects the library keeps for the whole process (its schema registry and walk plans, its subscription drivers,
// the transports its participants share), and when they go.
//
// Each is made by its first user and is never destroyed while the program runs, nor as it ends: a program may end
// while threads of the library still run (sessions it did not destroy), and those may use it while the program's
// statics go. It is freed where the library itself is unloaded (dlclose), which a program does only once its sessions
// are destroyed, so that a program that unloads the library and loads it again keeps nothing of it.
#pragma once

#include <atomic>

namespace Varnix::PF::Utility {

// Whether the library is being unloaded, as opposed to the program ending with it loaded. The C library runs the
// library's destructor functions, which note the unload, before the destructors of its static objects as it unloads
// the library, and only after them as the program ends.
bool LibraryUnloading();

// Holds one such object for its release. Declare it at namespace scope: made as the library loads, it goes after
// everything made on first use (the threads that those join among them).
template <class T>
class ProcessObject {
public:
    // Whether nothing of the object is left in use; asked once, as the library unloads. Without one it is freed then.
    using IdleCheck = bool (*)(T& object);

    constexpr ProcessObject() = default;
    explicit constexpr ProcessObject(IdleCheck idle) : m_idle(idle) {}
    ~ProcessObject() {
        T* object = m_object.load(std::memory_order_acquire);
        if (object != nullptr && LibraryUnloading() && (m_idle == nullptr || m_idle(*object))) {
            delete object;
        }
    }
    ProcessObject(const ProcessObject&) = delete;
    ProcessObject& operator=(const ProcessObject&) = delete;

    // Takes the object its first user made, once (in that user's static initialisation), and gives it back.
    T* Keep(T* object) {
        m_object.store(object, std::memory_order_release);
        return object;
    }

private:
    const IdleCheck m_idle = nullptr;
    std::atomic<T*> m_object{nullptr};
};

}  // namespace Varnix::PF::Utility
