// The USB class: lists the USB devices present, opens one, runs control
// transfers on its default pipe (one at a time, or a driver's fixed status
// reports in one go), reads its IN pipe, closes it, and installs
// or removes the driver package. The class keeps no state of its own: an
// opened device's record id lives in the device object's devHandle.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "host/binding.h"
#include "host/builtin.h"
#include "usb_module.h"

namespace {

const HostApi *api;

constexpr double kDefaultTimeoutMs = 10000;
constexpr double kDefaultEndPoint = 0x81;
constexpr unsigned kReadOnlyEnumerable = HOST_PROP_ENUMERATE | HOST_PROP_READONLY;

using host::toUint32;

struct TransferRequest {
    usb::Setup setup;
    int32_t timeout = 0;
    uint8_t endPoint = 0;
    std::vector<uint8_t> buffer;

    // libusb and the simulator take 0 as "no limit": the shortest limit
    // stands in, so that every transfer is bounded.
    unsigned limit() const { return timeout < 1 ? 1u : static_cast<unsigned>(timeout); }
};

TransferRequest readRequest(HostContext *cx, HostValue request) {
    TransferRequest r;
    r.setup.requestType = static_cast<uint8_t>(toUint32(api->readNumberProperty(cx, request, "requestType", 0)));
    r.setup.request = static_cast<uint8_t>(toUint32(api->readNumberProperty(cx, request, "request", 0)));
    r.setup.value = static_cast<uint16_t>(toUint32(api->readNumberProperty(cx, request, "value", 0)));
    r.setup.index = static_cast<uint16_t>(toUint32(api->readNumberProperty(cx, request, "index", 0)));
    r.setup.length = static_cast<uint16_t>(toUint32(api->readNumberProperty(cx, request, "length", 0)));
    r.timeout = static_cast<int32_t>(toUint32(api->readNumberProperty(cx, request, "timeout", kDefaultTimeoutMs)));
    r.endPoint = static_cast<uint8_t>(toUint32(api->readNumberProperty(cx, request, "endPoint", kDefaultEndPoint)));
    // One byte more than asked, so that the buffer is never empty.
    r.buffer.assign(r.setup.length + 1u, 0);
    HostValue bytes = api->readProperty(cx, request, "bytes");
    if (!host::isUndefined(cx, bytes)) {
        size_t length = 0;
        const char *data = api->valueToBytesN(cx, bytes, &length);
        std::memcpy(r.buffer.data(), data, std::min<size_t>(length, r.setup.length));
    }
    return r;
}

uint64_t recordIdOf(HostContext *cx, HostValue device) {
    return reinterpret_cast<uintptr_t>(api->readPointerProperty(cx, device, "devHandle", nullptr));
}

void defineValue(HostContext *cx, HostValue obj, const char *name, HostValue value, unsigned attrs) {
    api->JS_DefineProperty(cx, obj, name, value, nullptr, nullptr, attrs);
}

HostValue makeElement(HostContext *cx, const usb_module::ListedDevice &device, unsigned index) {
    HostValue element = api->createObject(cx, HOST_NO_VALUE);
    defineValue(cx, element, "index", api->makeNumber(cx, index), kReadOnlyEnumerable);
    defineValue(cx, element, "idVendor", api->makeNumber(cx, device.vendorId), kReadOnlyEnumerable);
    defineValue(cx, element, "idProduct", api->makeNumber(cx, device.productId), kReadOnlyEnumerable);
    defineValue(cx, element, "hid", api->makeNumber(cx, device.hid ? 1 : 0), kReadOnlyEnumerable);
    defineValue(cx, element, "_devicePath", api->makeStringN(cx, device.path.data(), device.path.size()),
                HOST_PROP_READONLY);
    return element;
}

int usb_construct(HostContext *, HostValue, int, const HostValue *, HostValue *) { return 1; }

// USB.enumerate() -> [device elements]
int usb_enumerate(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    std::vector<usb_module::ListedDevice> devices;
    int rc;
    {
        HostUnlocked unlocked(api, cx);
        rc = usb_module::listDevices(*usb::bus(), &devices);
    }
    if (rc) {
        api->JS_ReportError(cx, "USB.enumerate: Failed to get device info set");
        return 0;
    }
    *rval = api->JS_NewArrayObject(cx, 0, nullptr);
    for (unsigned i = 0; i < devices.size(); ++i) api->JS_SetElement(cx, *rval, i, makeElement(cx, devices[i], i));
    return 1;
}

// USB.open(device) -> true
int usb_open(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    auto record = std::make_shared<usb_module::DeviceRecord>();
    record->vendorId = static_cast<uint16_t>(toUint32(api->readNumberProperty(cx, argv[0], "idVendor", 0)));
    record->productId = static_cast<uint16_t>(toUint32(api->readNumberProperty(cx, argv[0], "idProduct", 0)));
    const char *path = api->readStringProperty(cx, argv[0], "_devicePath", nullptr);
    if (!path) {
        api->JS_ReportError(cx, "USB.open: Device path not found");
        return 0;
    }
    std::string devicePath(path);
    usb::OpenStep step = usb::OpenStep::open;
    int rc;
    {
        HostUnlocked unlocked(api, cx);
        rc = usb::bus()->open(devicePath, &record->device, &step);
    }
    if (rc) {
        host::reportErrorWithCode(cx, rc,
                                  step == usb::OpenStep::open    ? "USB.open: Failed to open device: Error %d"
                                  : step == usb::OpenStep::claim ? "USB.open: Failed to initialize WinUSB: Error %d"
                                                                 : "USB.open: Failed to query interface: Error %d",
                                  rc);
        return 0;
    }
    record->interfaceNumber = record->device->interfaceNumber;
    record->inPipe = record->device->inPipe;
    record->outPipe = record->device->outPipe;
    const void *id = reinterpret_cast<const void *>(static_cast<uintptr_t>(usb_module::addRecord(record)));
    defineValue(cx, argv[0], "devHandle", api->pointerToValue(cx, id), HOST_PROP_READONLY);
    // The HID layer addresses its class requests to this interface.
    defineValue(cx, argv[0], "interfaceNumber", api->makeNumber(cx, record->interfaceNumber), HOST_PROP_READONLY);
    *rval = host::makeBoolean(cx, true);
    return 1;
}

// USB.close(device) -> true
int usb_close(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::shared_ptr<usb_module::DeviceRecord> record = usb_module::takeRecord(recordIdOf(cx, argv[0]));
    if (record) {
        // A transfer on another thread may still hold the record; the last
        // reference closes the device. A read waiting for a report ends now,
        // and lets go before the close returns.
        {
            HostUnlocked unlocked(api, cx);
            std::shared_ptr<usb_module::ActiveReads> reads = record->reads;
            record->device->cancelReads();
            record.reset();
            reads->waitUntilNone();
        }
        defineValue(cx, argv[0], "devHandle", api->pointerToValue(cx, nullptr), kReadOnlyEnumerable);
    }
    *rval = host::makeBoolean(cx, true);
    return 1;
}

// What both transfers hold while the engine is let go: the device's record
// (released as soon as the device is done), the request and the bytes moved.
struct Transfer {
    std::shared_ptr<usb_module::DeviceRecord> record;
    TransferRequest request;
    size_t moved = 0;
};

// False, with the error reported, when the device is not open.
bool beginTransfer(HostContext *cx, const HostValue *argv, const char *notOpen, Transfer *transfer) {
    transfer->record = usb_module::findRecord(recordIdOf(cx, argv[0]));
    if (!transfer->record) {
        api->JS_ReportError(cx, notOpen);
        return false;
    }
    transfer->request = readRequest(cx, argv[1]);
    return true;
}

// A transfer that moved bytes answers with them; any other ends in the error.
bool answerMoved(HostContext *cx, int rc, const Transfer &transfer, HostValue *rval) {
    if (rc != 0 || transfer.moved == 0) return false;
    *rval = api->makeStringN(cx, reinterpret_cast<const char *>(transfer.request.buffer.data()), transfer.moved);
    return true;
}

// The message of a failed control transfer, as send's error and the
// failure of a poll give it.
constexpr char kControlFailed[] =
    "USB.send: ERROR! Unable to send USB control message: {requestType: 0x%02X, request: 0x%02X, value: 0x%04X, "
    "index: 0x%04X, length: 0x%04X, timeout: %d ms}: Error %d";

// USB.send(device, request) -> the bytes transferred
int usb_send(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    Transfer t;
    if (!beginTransfer(cx, argv, "USB.send: Device not initialized", &t)) return 0;
    int rc;
    {
        HostUnlocked unlocked(api, cx);
        rc = t.record->device->control(t.request.setup, t.request.buffer.data(), t.request.limit(), &t.moved);
        t.record.reset();
    }
    if (answerMoved(cx, rc, t, rval)) return 1;
    const usb::Setup &s = t.request.setup;
    host::reportErrorWithCode(cx, rc, kControlFailed, s.requestType, s.request, s.value, s.index, s.length,
                              t.request.timeout, rc);
    return 0;
}

// One read of the IN pipe; with quietTimeout a read that ends at its
// time-out with nothing answers undefined rather than failing.
int readInPipe(HostContext *cx, const HostValue *argv, HostValue *rval, bool quietTimeout) {
    Transfer t;
    if (!beginTransfer(cx, argv, "USB.read: Device not initialized", &t)) return 0;
    // Counted before the engine is let go: a close on another script thread
    // runs only then, and must find this read to wait for.
    std::shared_ptr<usb_module::ActiveReads> reads = t.record->reads;
    reads->enter();
    int rc;
    {
        HostUnlocked unlocked(api, cx);
        rc = t.record->device->readPipe(t.request.buffer.data(), t.request.setup.length, t.request.limit(), &t.moved);
        t.record.reset();
        reads->leave();
    }
    if (answerMoved(cx, rc, t, rval)) return 1;
    if (quietTimeout && rc == usb::error::timeout) {
        *rval = host::makeUndefined(cx);
        return 1;
    }
    host::reportErrorWithCode(cx, rc,
                              "USB.getAnswer: ERROR! Unable to read endpoint\nendPoint=0x%02X length=0x%04X\nError %d",
                              t.request.endPoint, t.request.setup.length, rc);
    return 0;
}

// USB.getAnswer(device, request) -> the bytes read from the IN pipe
int usb_getAnswer(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    return readInPipe(cx, argv, rval, false);
}

// USB.waitAnswer(device, request) -> the bytes read from the IN pipe, or
// undefined when none came within the time-out: a wait for a report that
// may not come is no error (nor the cost of one).
int usb_waitAnswer(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    return readInPipe(cx, argv, rval, true);
}

// USB.reportPoll(device, {numbers, index, length, timeout}) -> the poll's id
// on this opened device, for pollReports
int usb_reportPoll(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::shared_ptr<usb_module::DeviceRecord> record = usb_module::findRecord(recordIdOf(cx, argv[0]));
    if (!record) {
        api->JS_ReportError(cx, "USB.reportPoll: Device not initialized");
        return 0;
    }
    usb_module::ReportPoll poll;
    HostValue numbers = api->readProperty(cx, argv[1], "numbers");
    unsigned count = 0;
    if (!host::isUndefined(cx, numbers)) api->JS_GetArrayLength(cx, numbers, &count);
    for (unsigned k = 0; k < count; ++k) {
        HostValue number;
        api->JS_GetElement(cx, numbers, k, &number);
        poll.numbers.push_back(static_cast<uint8_t>(toUint32(api->valueToNumber(cx, number))));
    }
    poll.interfaceNumber = static_cast<uint16_t>(toUint32(api->readNumberProperty(cx, argv[1], "index", 0)));
    poll.length = static_cast<uint16_t>(toUint32(api->readNumberProperty(cx, argv[1], "length", 0)));
    double timeout = api->readNumberProperty(cx, argv[1], "timeout", kDefaultTimeoutMs);
    poll.timeoutMs = timeout < 1 ? 1u : toUint32(timeout);
    std::lock_guard<std::mutex> lock(record->pollsMutex);
    record->polls.push_back(std::move(poll));
    *rval = api->makeNumber(cx, static_cast<double>(record->polls.size() - 1));
    return 1;
}

// USB.pollReports(device, id) -> false when every report of the poll
// answered the bytes it gave at the last read; else the answers, in the
// poll's order, up to the first report whose transfer failed; then the
// array's "failure" holds the message send would have thrown for it.
int usb_pollReports(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    std::shared_ptr<usb_module::DeviceRecord> record = usb_module::findRecord(recordIdOf(cx, argv[0]));
    if (!record) {
        api->JS_ReportError(cx, "USB.pollReports: Device not initialized");
        return 0;
    }
    uint32_t id = toUint32(api->valueToNumber(cx, argv[1]));
    std::vector<std::string> answers;
    bool changed = false;
    int rc = 0;
    char failure[256] = "";
    {
        HostUnlocked unlocked(api, cx);
        std::lock_guard<std::mutex> lock(record->pollsMutex);
        if (id < record->polls.size()) {
            usb_module::ReportPoll &poll = record->polls[id];
            rc = usb_module::readReports(*record->device, &poll, &answers, &changed);
            if (rc) {
                usb::Setup s = usb_module::reportRequest(poll, answers.size());
                std::snprintf(failure, sizeof failure, kControlFailed, s.requestType, s.request, s.value, s.index,
                              s.length, static_cast<int>(poll.timeoutMs), rc);
            }
        }
        record.reset();
    }
    if (!changed) {
        *rval = host::makeBoolean(cx, false);
        return 1;
    }
    *rval = api->JS_NewArrayObject(cx, 0, nullptr);
    for (unsigned k = 0; k < answers.size(); ++k)
        api->JS_SetElement(cx, *rval, k, api->makeStringN(cx, answers[k].data(), answers[k].size()));
    if (rc) defineValue(cx, *rval, "failure", api->makeStringN(cx, failure, std::strlen(failure)), kReadOnlyEnumerable);
    return 1;
}

// USB.setup(installCmd) -> bool; writes reboot or error back on installCmd
int usb_setup(HostContext *cx, HostValue, int, const HostValue *argv, HostValue *rval) {
    usb_module::SetupRequest request;
    request.install = strcasecmp(api->readStringProperty(cx, argv[0], "command", "UNINSTALL"), "INSTALL") == 0;
    request.rulePath = host::utf8Property(cx, argv[0], "infPath", nullptr);
    request.deviceId = host::utf8Property(cx, argv[0], "devId", &request.hasDeviceId);
    usb_module::SetupResult result;
    {
        HostUnlocked unlocked(api, cx);
        result = usb_module::runSetup(request, *usb::bus());
    }
    using WriteBack = usb_module::SetupResult::WriteBack;
    if (result.writeBack == WriteBack::reboot)
        defineValue(cx, argv[0], "reboot", api->makeNumber(cx, 0), kReadOnlyEnumerable);
    else if (result.writeBack == WriteBack::error)
        defineValue(cx, argv[0], "error", api->makeNumber(cx, result.error), kReadOnlyEnumerable);
    else if (result.writeBack == WriteBack::deviceIdMissing)
        defineValue(cx, argv[0], "error", api->makeString(cx, "devId is missing", nullptr), kReadOnlyEnumerable);
    *rval = host::makeBoolean(cx, result.ok);
    return 1;
}

// USB.runSimulatorControl() -> whether the bus is simulated; then the lines
// appended to the simulator's control file have run: a test whose next
// transfer must see the line it appended calls this first.
int usb_runSimulatorControl(HostContext *cx, HostValue, int, const HostValue *, HostValue *rval) {
    std::shared_ptr<usb::SimBus> simulator;
    {
        HostUnlocked unlocked(api, cx);
        simulator = usb::simulatedBus();
        if (simulator) simulator->runControlFile();
    }
    *rval = host::makeBoolean(cx, simulator != nullptr);
    return 1;
}

const HostFunctionSpec kUsbMethods[] = {
    {"enumerate", usb_enumerate, 0, 0, "USB.enumerate()"},
    {"open", usb_open, 1, 1, "USB.open(<device>)"},
    {"close", usb_close, 1, 1, "USB.close(<device>)"},
    {"send", usb_send, 2, 2, "USB.send(<device>, <request>)"},
    {"getAnswer", usb_getAnswer, 2, 2, "USB.getAnswer(<device>, <request>)"},
    {"waitAnswer", usb_waitAnswer, 2, 2, "USB.waitAnswer(<device>, <request>)"},
    {"reportPoll", usb_reportPoll, 2, 2, "USB.reportPoll(<device>, <poll>)"},
    {"pollReports", usb_pollReports, 2, 2, "USB.pollReports(<device>, <id>)"},
    {nullptr, nullptr, 0, 0, nullptr},
};

const HostFunctionSpec kUsbStatics[] = {
    {"setup", usb_setup, 1, 1, "USB.setup(<installCmd>)"},
    {"runSimulatorControl", usb_runSimulatorControl, 0, 0, "USB.runSimulatorControl()"},
    {nullptr, nullptr, 0, 0, nullptr},
};

// USB.error.<name>: the numbers that the errors of open, send and getAnswer
// carry as their code.
const host::ErrorName kErrorNames[] = {
    {"notFound", usb::error::notFound},         {"accessDenied", usb::error::accessDenied},
    {"noMemory", usb::error::noMemory},         {"failed", usb::error::failed},
    {"notSupported", usb::error::notSupported}, {"invalidArgument", usb::error::invalidArgument},
    {"timeout", usb::error::timeout},           {"overflow", usb::error::overflow},
    {"busy", usb::error::busy},                 {"interrupted", usb::error::interrupted},
    {"disconnected", usb::error::disconnected},
};

}  // namespace

void registerUSB(HostContext *cx, const HostApi *hostApi) {
    api = hostApi;
    api->defineClass(cx, "USB", usb_construct, 0, nullptr, kUsbMethods, nullptr, kUsbStatics, nullptr);
    host::defineErrorNames(cx, "USB", kErrorNames, std::size(kErrorNames));
}
