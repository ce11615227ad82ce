/*
 * Gives the display name of user-data field n of a route by indexing UDN1 to UDN8; the const
 * overload reuses it.
 */
#include "server/model/route_model.h"

char *RouteUserDataName(Route *route, int n) {
  if (route == nullptr) return nullptr;
  char *names[8] = {route->UDN1, route->UDN2, route->UDN3, route->UDN4,
                    route->UDN5, route->UDN6, route->UDN7, route->UDN8};
  return n >= 1 && n <= 8 ? names[n - 1] : nullptr;
}

const char *RouteUserDataName(const Route *route, int n) {
  return RouteUserDataName(const_cast<Route *>(route), n);
}
