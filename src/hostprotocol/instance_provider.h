// The eight operations that GARM's commands are dispatched to.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "hostprotocol/bootstrap.h"
#include "hostprotocol/instance.h"
#include "hostprotocol/instance_list.h"

namespace hostprotocol {

// Abstract interface between GARM's commands and the code that manages runners.
// HostEnvironment::DispatchCommand calls one operation per command, turns a returned record or
// list into JSON and a good Status into empty output, and wraps an error with the name of the
// failed step.
class InstanceProvider {
 public:
  virtual ~InstanceProvider() = default;

  virtual base::Result<InstanceInfo> CreateInstance(const base::OperationContext& ctx,
                                                    const InstanceBootstrap& bootstrap) = 0;
  virtual base::Status DeleteInstance(const base::OperationContext& ctx,
                                      const std::string& instance) = 0;
  virtual base::Result<InstanceInfo> GetInstance(const base::OperationContext& ctx,
                                                 const std::string& instance) = 0;
  // Returns a bare string, so unlike the other operations it has no error to report.
  virtual std::string GetVersion(const base::OperationContext& ctx) = 0;
  virtual base::Result<InstanceList> ListInstances(const base::OperationContext& ctx,
                                                   const std::string& pool_id) = 0;
  // The dispatch passes no pool or controller ID, so the implementation itself must know which
  // instances to remove.
  virtual base::Status RemoveAllInstances(const base::OperationContext& ctx) = 0;
  virtual base::Status Start(const base::OperationContext& ctx, const std::string& instance) = 0;
  virtual base::Status Stop(const base::OperationContext& ctx, const std::string& instance,
                            bool force) = 0;
};

}  // namespace hostprotocol
