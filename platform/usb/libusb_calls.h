// The libusb functions the libusb bus calls, as a table of pointers. A bus
// made over another table reaches every error path of the back end without
// hardware: tests start from the simulated table and replace the entries
// they want to fail, as a system-call table is overridden.
#pragma once

#include <libusb.h>
#include <memory>
#include <string>

#include "usb.h"

namespace usb {

struct LibusbCalls {
    // libusb_init with logging off.
    int (*init)(libusb_context **ctx);
    void (*exit)(libusb_context *ctx);
    ssize_t (*get_device_list)(libusb_context *ctx, libusb_device ***list);
    void (*free_device_list)(libusb_device **list, int unref_devices);
    int (*get_device_descriptor)(libusb_device *dev, libusb_device_descriptor *desc);
    int (*get_active_config_descriptor)(libusb_device *dev, libusb_config_descriptor **config);
    int (*get_config_descriptor)(libusb_device *dev, uint8_t index, libusb_config_descriptor **config);
    void (*free_config_descriptor)(libusb_config_descriptor *config);
    uint8_t (*get_bus_number)(libusb_device *dev);
    int (*get_port_numbers)(libusb_device *dev, uint8_t *ports, int length);
    int (*open)(libusb_device *dev, libusb_device_handle **handle);
    void (*close)(libusb_device_handle *handle);
    libusb_device *(*get_device)(libusb_device_handle *handle);
    int (*set_auto_detach_kernel_driver)(libusb_device_handle *handle, int enable);
    int (*claim_interface)(libusb_device_handle *handle, int number);
    int (*release_interface)(libusb_device_handle *handle, int number);
    int (*control_transfer)(libusb_device_handle *handle, uint8_t requestType, uint8_t request, uint16_t value,
                            uint16_t index, unsigned char *data, uint16_t length, unsigned timeout);
    int (*clear_halt)(libusb_device_handle *handle, unsigned char endpoint);
    // The IN pipe is read asynchronously, so that a close can cancel a read
    // that waits for a report.
    libusb_transfer *(*alloc_transfer)(int isoPackets);
    void (*free_transfer)(libusb_transfer *transfer);
    int (*submit_transfer)(libusb_transfer *transfer);
    int (*cancel_transfer)(libusb_transfer *transfer);
    int (*handle_events_timeout_completed)(libusb_context *ctx, timeval *tv, int *completed);
};

// libusb itself.
const LibusbCalls &realLibusbCalls();
std::shared_ptr<Bus> makeLibusbBus(const LibusbCalls &calls);

// The simulated bus's devices behind the libusb table: UPS units and listed
// devices as libusb sees them (bus 1, port n + 1 for sim-usb:n), transfers
// answered by the simulator. The simulator's "fail <call> <error> [<count>]"
// lines make the next calls of open, claim, control, interrupt (a transfer
// of the IN pipe) or clear_halt fail with timeout, pipe, no_device, busy,
// access, overflow or io. One simulated bus stands behind the table at a
// time.
LibusbCalls simulatedLibusbCalls(std::shared_ptr<SimBus> simulated);

// The libusb code of a failure name of the "fail" line; 0 for none.
int libusbErrorNamed(const std::string &name);

}  // namespace usb
