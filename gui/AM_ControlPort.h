#pragma once
// The value ports of controls. A class describes each of its ports once, in a static AM_PortDesc table; every
// control owns one AM_ControlPort per port, which the view interface keeps in its per-parameter listener slots
// and through which engine changes come back to the control (owner->setParameterValue(port number, value)).
//
// Both records are plain and laid out for 64-bit: AM_PortDesc 48 bytes, AM_ControlPort 48 bytes.
// Threads: UI thread only.

#include <cstddef>
#include <cstdint>

struct AM_ParameterInfo;
class AM_ViewControl;
class AM_ValueToStringObject;

// Static description of one port or listener port of a control class.
struct AM_PortDesc
{
    static constexpr int kNameSize = 32;

    int32_t portIndex;            // the port's number within its class (0, 1, ...)
    char name[kNameSize];         // written in PARAMETER and LISTENER records, e.g. "Button Value"
    int32_t acceptedTypeCount;    // entries of acceptedTypes
    const int32_t* acceptedTypes; // whole parameter type words this port can be bound to

    // Whether a parameter of this type word may be bound here. The whole word counts: data blocks of another
    // kind (the second byte) are refused.
    bool accepts(int32_t typeWord) const
    {
        for (int32_t i = 0; acceptedTypes && i < acceptedTypeCount; ++i)
        {
            if (acceptedTypes[i] == typeWord)
                return true;
        }
        return false;
    }
};

// One port of one control.
struct AM_ControlPort
{
    const AM_PortDesc* descriptor = nullptr;     // static description; gives the port number
    AM_ViewControl* owner = nullptr;             // the control to notify
    AM_ParameterInfo* parameter = nullptr;       // bound engine parameter; null = unbound
    int32_t parameterOffset = 0;                 // bank offset added to a base index (message 52)
    int32_t listenerCount = 0;                   // listener links of other controls that point here
    AM_ValueToStringObject* formatter = nullptr; // value-display text; null = no value report
    float value = 0.0f;                          // last value stored by setParameterValue

    int portNumber() const { return descriptor ? descriptor->portIndex : -1; }
    bool isBound() const { return parameter != nullptr; }
};

static_assert(sizeof(AM_PortDesc) == 48);
static_assert(offsetof(AM_PortDesc, acceptedTypes) == 40);
static_assert(sizeof(AM_ControlPort) == 48);
static_assert(offsetof(AM_ControlPort, value) == 40);
