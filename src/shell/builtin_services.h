#pragma once
// The shell's own services, present in every application:
//   app        version, name, identifier of the running program
//   event      listen / unlisten: the page's subscriptions to host events
//   resources  close: releases an object of the page's resource table

#include "shell/service.h"

namespace mavlin::shell {

ServicePtr make_app_service();
ServicePtr make_event_service();
ServicePtr make_resources_service();

}  // namespace mavlin::shell
