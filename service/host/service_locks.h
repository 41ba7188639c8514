// The service's process-wide locks and its model state word, shared by the
// host (service_module.h), the service's life (service_life.h) and the
// server routines (rpc_procedures.h).
//
// Always taken in this order: g_csReload keeps loads, reloads and model
// changes one at a time; g_csModel guards the model and m_nModelState's
// writes; the banner and counting procedures take g_csBanner and then only
// TRY g_csModel (but wait out a reload's exchange); each pending list has
// its own lock inside it; g_csFlush is tried by the five-minute flush.
#ifndef VELMORA_SERVICE_HOST_SERVICE_LOCKS_H_
#define VELMORA_SERVICE_HOST_SERVICE_LOCKS_H_

#include "service/host/spinning_mutex.h"
#include "shared/sync/mutex.h"

namespace velmora {

// The model state word (m_nModelState): written only by the service's start
// and stop, read by the procedures that answer only while the model serves.
inline constexpr int kModelStateReady = 0;
inline constexpr int kModelStateLoading = 1;
inline constexpr int kModelStateStopping = 2;
inline constexpr int kModelStateStopped = 3;

// Loads, reloads and model changes, one at a time: a reload holds it while
// it loads beside the model in service, every model procedure and the
// pacing step before they take g_csModel, so no change lands in a model
// that a reload is about to replace. Guards the model's day.
extern CMutex g_csReload;
// The model: the start-up load, the exchange that ends a reload, every
// per-object change, the pacing step and the model procedures hold it;
// banner and counting requests only try it (see model_exchange.h).
extern CRecursiveMutex g_csModel;
// Banner requests run one at a time under it; each holds it for a few
// microseconds, so a request that finds it held spins before it sleeps.
extern CSpinningMutex g_csBanner;
// Tried by the five-minute flush; a run that finds it held is skipped.
extern CMutex g_csFlush;

}  // namespace velmora

#endif  // VELMORA_SERVICE_HOST_SERVICE_LOCKS_H_
