#include "mardel/MardelExports.h"

#include "DriverClock.h"
#include "MardelLog.h"
#include "mardel/MardelTestHook.h"

using Mardel::kLogNormal;

std::int32_t Begin() {
    Mardel::Log().SetLogFileNameThread("mardel");
    return 0;
}

std::int32_t Initialize() {
    MARDEL_LOG(kLogNormal, "Initialize", " WYXDRIVER_EXPORTS long 【Initialize】 mardel driver...");
    return 0;
}

std::int32_t UnInitialize() {
    MARDEL_LOG(kLogNormal, "UnInitialize", "mardel driver UnInitialize...");
    Mardel::Log().StopLogThread();
    return 0;
}

std::int32_t OnDataBlockTimer(DrvDeviceHandle, DrvBlockHandle) { return 0; }

std::int32_t OnBatchUpdateData(std::int32_t* first, std::int32_t* second) {
    if (first != nullptr) {
        *first = 100;
    }
    if (second != nullptr) {
        *second = 10000;
    }
    return 0;
}

void MardelTestAdvanceClock(std::int64_t milliseconds) {
    Mardel::AdvanceClock(std::chrono::milliseconds(milliseconds));
}
