/*
 * Lists, opens and closes MIDI ports by name through two RtMidi objects, one for input and one for
 * output, each made when first needed. The public calls fetch their object through _In or _Out,
 * which give null when creation failed, and the two templates turn that null into an empty list or
 * false. Exceptions from creating, listing and opening are caught and printed, so callers see only
 * the result. Each direction has at most one port open, because opening first closes the old one.
 */
#include "framework/app/rtmidi_backend.h"

#include <cstdio>
#include <rtmidi/RtMidi.h>

namespace iplug {

namespace {

void DropMessage(double, std::vector<unsigned char>*, void*) {}

// Set on every port object, so nothing RtMidi reports later (on its input thread too) throws.
void ReportError(RtMidiError::Type type, const std::string& text, void*)
{
  if (type != RtMidiError::DEBUG_WARNING)
    std::fprintf(stderr, "midi: %s\n", text.c_str());
}

// A name's position in the result is its RtMidi port number, which OpenByName relies on. If
// listing fails midway, the names read so far are returned.
template <class Port> std::vector<std::string> PortNames(Port* port)
{
  std::vector<std::string> names;
  if (!port)
    return names;
  try {
    const unsigned count = port->getPortCount();
    for (unsigned i = 0; i < count; ++i)
      names.push_back(port->getPortName(i));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "midi: the ports could not be listed: %s\n", e.what());
  }
  return names;
}

// RtMidi opens by number, and numbers shift as devices come and go, so the name is looked up in a
// fresh list every time. The match is exact, the first of two equal names wins, and an unknown
// name gives false with no message.
template <class Port> bool OpenByName(Port* port, const std::string& name, const std::string& portName)
{
  if (!port)
    return false;
  try {
    const std::vector<std::string> names = PortNames(port);
    for (unsigned i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        port->openPort(i, portName);
        return port->isPortOpen();
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "midi: %s did not open: %s\n", name.c_str(), e.what());
  }
  return false;
}

} // namespace

RtMidiBackend::RtMidiBackend(std::string clientName)
    : mClientName(std::move(clientName))
{
}

RtMidiBackend::~RtMidiBackend()
{
  CloseInput();
  CloseOutput();
}

// Created on first use and again after a failure, since a sequencer can appear later.
RtMidiIn* RtMidiBackend::_In()
{
  if (!mIn) {
    try {
      // When this throws, mIn stays null, and that is what makes the next call try again.
      mIn = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, mClientName);
      mIn->setErrorCallback(&ReportError, nullptr);
      mIn->setCallback(&DropMessage, nullptr);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "midi: no MIDI input: %s\n", e.what());
    }
  }
  return mIn.get();
}

RtMidiOut* RtMidiBackend::_Out()
{
  if (!mOut) {
    try {
      mOut = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, mClientName);
      mOut->setErrorCallback(&ReportError, nullptr);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "midi: no MIDI output: %s\n", e.what());
    }
  }
  return mOut.get();
}

std::vector<std::string> RtMidiBackend::InputPorts() { return PortNames(_In()); }

std::vector<std::string> RtMidiBackend::OutputPorts() { return PortNames(_Out()); }

bool RtMidiBackend::OpenInput(const std::string& name)
{
  // The old port is closed before the lookup, so a failed open leaves no input open.
  CloseInput();
  return OpenByName(_In(), name, mClientName + " input");
}

bool RtMidiBackend::OpenOutput(const std::string& name)
{
  CloseOutput();
  return OpenByName(_Out(), name, mClientName + " output");
}

void RtMidiBackend::CloseInput()
{
  // Tests mIn itself, not _In(), so that closing never creates an object.
  if (mIn && mIn->isPortOpen())
    mIn->closePort();
}

void RtMidiBackend::CloseOutput()
{
  if (mOut && mOut->isPortOpen())
    mOut->closePort();
}

} // namespace iplug
