#include "Q7DataHandle.h"

#include "MardelLog.h"

DevhandleDevTopic g_DevhandleDevTopic;
std::shared_mutex g_DevTopicMutex;

bool isExceedSubscribDataSizeLimit(const Q7DataItem& item, Q7DataHandle& topic) {
    const std::uint32_t sum = topic.dataSize + static_cast<std::uint32_t>(item.size);
    if (sum >= kSubscribeDataSizeLimit) {
        MARDEL_LOG(Mardel::kLogNormal, "isExceedSubscribDataSizeLimit",
                   "The subscrib datasize will exceed 126000 bytes. dataSize[%d] subScribCount[%d]",
                   static_cast<int>(topic.dataSize), static_cast<int>(topic.items.size()));
        return true;
    }
    topic.dataSize = sum;
    return false;
}
