/* A minimal LV2 instrument for the format checks (scripts/test-formats): a MIDI input it ignores and two
   audio outputs that hold a constant level, so that a host which loads it in place of ZARN shows at once.
   Its URI comes at compile time (-DDECOY_URI="..."); the check writes its Turtle beside the binary. */
#include <lv2/core/lv2.h>

#include <stdint.h>
#include <stdlib.h>

#ifndef DECOY_URI
#error "DECOY_URI names the plug-in"
#endif

typedef struct
{
    float* out[2];
} Decoy;

static LV2_Handle instantiate (const LV2_Descriptor* descriptor, double rate, const char* bundlePath,
                               const LV2_Feature* const* features)
{
    (void) descriptor;
    (void) rate;
    (void) bundlePath;
    (void) features;
    return calloc (1, sizeof (Decoy));
}

static void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    Decoy* decoy = (Decoy*) handle;
    if (port == 1 || port == 2)
        decoy->out[port - 1] = (float*) data;
}

static void run (LV2_Handle handle, uint32_t samples)
{
    Decoy* decoy = (Decoy*) handle;
    for (int channel = 0; channel < 2; ++channel)
        if (decoy->out[channel] != NULL)
            for (uint32_t i = 0; i < samples; ++i)
                decoy->out[channel][i] = 0.25f;
}

static void cleanup (LV2_Handle handle)
{
    free (handle);
}

static const LV2_Descriptor descriptor = { DECOY_URI, instantiate, connectPort, NULL, run, NULL, cleanup, NULL };

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : NULL;
}
