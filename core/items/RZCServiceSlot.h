#pragma once

// The core's service slots (the *Services.h setters) are filled by the
// program at launch, so a slot the core finds empty when it needs it is a
// fault, never a quiet no-op: debug builds raise the assertion
// "No <slot> installed"; release builds warn of it once per slot and go on
// as the slot's header describes for an empty one.
void RZCServiceSlotIsEmpty(const char* slot);
