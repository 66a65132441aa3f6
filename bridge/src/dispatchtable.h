#pragma once
// Calling the object's methods by dispatch id, and the names a type library would give: the
// method names and their parameter names, matched without regard to case.

#include "tovibridge.h"

namespace bridge {

ToviHResult DispatchGetIDsOfNames(const ToviChar* const* names, uint32_t count, int32_t* dispids);

// Checks the argument count and types, then calls the method through the object's own table.
ToviHResult DispatchInvoke(IToviCom* object, int32_t dispid, const ToviVariant* args,
                           uint32_t argCount, ToviVariant* result);

}  // namespace bridge
