// lumvex-sim's commands for the receive-all stand-in: `rcvall` shows or sets
// how it answers, `traffic` feeds whole IPv4 and IPv6 datagrams to the
// receive-all sockets it serves. Each returns the process's exit code.
#pragma once

namespace sim {

inline constexpr char kTrafficUsage[] =
    "       lumvex-sim rcvall [on | off | fail-socket | fail-bind | fail-rcvall | small-buffer]\n"
    "       lumvex-sim traffic [--from ADDR] [--to ADDR] [--size BYTES] [--count N]\n"
    "                          [--rate BYTES/S] [--seconds S] [--noise FRAMES] [--port PORT]\n"
    "                          (ADDR IPv4 or IPv6; FRAMES of LAN noise per datagram; PORT the\n"
    "                          UDP destination port, 0 without it)\n"
    "       lumvex-sim traffic mix [PAID FREE]     (bytes per second; default 30000 120000)\n"
    "       lumvex-sim traffic replay FILE.pcap [--rate BYTES/S]\n";

int RcvallCommand(int argc, char** argv);
int TrafficCommand(int argc, char** argv);

}  // namespace sim
