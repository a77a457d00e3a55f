#pragma once
// The shell's own services, present in every application:
//   app        version, name, identifier of the running program; bundle_type: the kind of
//              installer that delivered it (config/installer_kind.h), null when unmarked
//   event      listen / unlisten: the page's subscriptions to host events
//   resources  close: releases an object of the page's resource table
// The other commands of app and event that the permission table grants are answered "not
// supported" (unsupported_service.h).

#include "shell/service.h"

namespace mavlin::shell {

ServicePtr make_app_service();
ServicePtr make_event_service();
ServicePtr make_resources_service();

}  // namespace mavlin::shell
