// A state from the host through the plug-in's own VST3 module: IComponent::setState with a stream the
// way hosts hand it over (readable, seekable and sized), then getState. The module is the built
// ZARN.vst3 (ZARN_VST3_MODULE), loaded once: the framework's VST3 wrapper, exactly as the plug-in
// target compiles it, runs in front of our state code.
#include "FuzzTarget.h"
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Steinberg;

namespace
{
// Compares two 16-byte interface identifiers by their bytes, which is how the stream below tells
// which interface a caller asks for.
bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

/** A host's state stream over memory: reads the fuzzer's input, or collects what getState writes. Lives
    on the stack for one call: reference counts are answered and ignored. */
class HostStream : public IBStream, public ISizeableStream
{
public:
    // Starts reading or writing at position 0 of the given bytes; an empty vector gives the stream
    // that getState fills.
    explicit HostStream (std::vector<char> contents) : bytes (std::move (contents)) {}

    // Answers for FUnknown, IBStream and ISizeableStream only; for anything else it nulls the
    // out-pointer and returns kNoInterface.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, IBStream_iid))
            *obj = static_cast<IBStream*> (this);
        else if (sameIid (iid, ISizeableStream_iid))
            *obj = static_cast<ISizeableStream*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    // Constant counts are enough because the stream lives on the stack for one call and is never
    // deleted through release.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Copies what is left, capped by the request: with 10 bytes, position 8 and 5 asked for,
        // count is 2; a negative request, or a position past the end, gives 0, and the call still
        // succeeds.
        const auto count = (int32) std::clamp<int64> ((int64) bytes.size() - position, 0, std::max (numBytes, 0));
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        // A write past the end grows the buffer first, so position 8 in a 10-byte buffer plus 5
        // bytes makes it 13 bytes long.
        if ((int64) bytes.size() < position + numBytes)
            bytes.resize ((size_t) (position + numBytes));
        if (numBytes > 0)
            std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Any mode other than kIBSeekSet or kIBSeekCur is measured from the end, so seek(-4, end)
        // on 10 bytes lands at 6.
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
        // Targets before the start or past the end are refused and leave the position unchanged.
        if (base + pos < 0 || base + pos > (int64) bytes.size())
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }
    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.size();
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        // Only the size changes; a position left beyond the new end makes later reads return 0
        // bytes.
        bytes.resize ((size_t) std::max<int64> (size, 0));
        return kResultOk;
    }

private:
    std::vector<char> bytes;
    int64 position = 0;
};

// Ends the whole fuzzing run with exit code 2, naming the module, because no input can be tested
// without a component.
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "zarn_fuzz_Vst3State: %s (%s)\n", what, ZARN_VST3_MODULE);
    std::exit (2);
}

// Set once in LLVMFuzzerInitialize and used by every input afterwards.
Vst::IComponent* component = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // RTLD_NOW resolves every symbol at load, so a broken module fails here and not during a later
    // input; RTLD_LOCAL keeps its symbols out of later lookups.
    void* module = dlopen (ZARN_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        fail (dlerror());
    if (auto* entry = reinterpret_cast<bool (*) (void*)> (dlsym (module, "ModuleEntry")); entry == nullptr || ! entry (module))
        fail ("ModuleEntry failed");
    auto* getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (module, "GetPluginFactory"));
    IPluginFactory* factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
        fail ("no plug-in factory");

    // Takes the first class in the audio-effect category that can be created as an IComponent and
    // stops looking once one is found.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info {};
        if (factory->getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;
        void* object = nullptr;
        if (factory->createInstance (info.cid, Vst::IComponent_iid, &object) == kResultOk)
            component = static_cast<Vst::IComponent*> (object);
    }
    // The component is initialised without a host context.
    if (component == nullptr || component->initialize (nullptr) != kResultOk)
        fail ("no component");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Each input is copied into its own stream; the results of setState and getState are ignored,
    // so only crashes and hangs fail an input.
    HostStream state ({ reinterpret_cast<const char*> (data), reinterpret_cast<const char*> (data) + size });
    component->setState (&state);
    HostStream saved ({});
    component->getState (&saved);
    return 0;
}
