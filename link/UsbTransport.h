/*
 * Moves bytes between the program and the board over two USB bulk endpoints. A successful open()
 * leaves a handle that both transfer directions share; without one they return libusb's no-device
 * error.
 */
#pragma once

#include "link/BoardTransport.h"

#include <cstdint>

struct libusb_context;
struct libusb_device_handle;

// The programmer board on USB, through libusb-1.0.
class UsbTransport : public BoardTransport
{
public:
    static constexpr std::uint16_t VendorId = 0x1988;
    static constexpr std::uint16_t ProductId = 0x0001;
    static constexpr int Configuration = 1;
    static constexpr int Interface = 0;
    static constexpr unsigned char OutEndpoint = 0x01;
    // Bit 7 of an endpoint address gives the direction: 0x82 is endpoint 2 towards the host, 0x01
    // endpoint 1 towards the board.
    static constexpr unsigned char InEndpoint = 0x82;

    UsbTransport() = default;
    ~UsbTransport() override;
    UsbTransport(const UsbTransport &) = delete;
    UsbTransport &operator=(const UsbTransport &) = delete;

    bool open() override;
    void close() override;
    int bulkWrite(const std::uint8_t *data, int length, unsigned timeoutMs) override;
    int bulkRead(std::uint8_t *data, int length, unsigned timeoutMs) override;

    bool isOpen() const { return m_handle != nullptr; }

private:
    int transfer(unsigned char endpoint, std::uint8_t *data, int length, unsigned timeoutMs);

    libusb_context *m_context = nullptr;
    // Must be closed before m_context is exited.
    libusb_device_handle *m_handle = nullptr;
};
