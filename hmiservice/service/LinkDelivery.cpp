#include "service/LinkDelivery.h"

namespace Varnix::PF::Service {

namespace {

// The open flag of the link whose sample the calling thread hands on; none outside a delivery.
thread_local const std::atomic<bool>* t_handing = nullptr;

}  // namespace

LinkDelivery::Handing::Handing(const std::atomic<bool>& open) : m_outer(t_handing) { t_handing = &open; }

LinkDelivery::Handing::~Handing() { t_handing = m_outer; }

bool LinkDelivery::Open() { return t_handing == nullptr || t_handing->load(); }

}  // namespace Varnix::PF::Service
