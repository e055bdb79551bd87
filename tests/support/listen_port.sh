# shellcheck shell=bash
# Sourced by the shell tests that start a host on a port of their choosing.

# A random port for a listener, below the range the kernel gives outgoing
# connections: on a busy machine half of that range can belong to
# connections, and a listener cannot take their ports.
random_listen_port() {
  local first=10000 outgoing _
  read -r outgoing _ </proc/sys/net/ipv4/ip_local_port_range
  ((outgoing > first + 1000)) || outgoing=65536
  echo $((first + RANDOM % (outgoing - first)))
}
