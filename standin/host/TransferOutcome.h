#pragma once
// What became of one http(s) transfer of the stand-in host, as the host knows it and the reader
// of the body cannot tell it: however a transfer ends once its body has begun, the body reads as
// one that ends. The values are those of standin_host.h's standin_transfer_outcome.

namespace standin {

enum class TransferOutcome {
  Answered,     // the server answered with a status, and the whole body came
  Refused,      // no connection: nothing listens at the address
  TimedOut,     // the connection or the whole transfer took longer than the host's timeout
  Cut,          // the connection ended before the body did
  Stalled,      // no data came for the stall limit once the body had begun
  Undecodable,  // the body claimed an encoding and did not decode
  TooLarge,     // the body passed the host's reply limit
  Failed,       // any other failure (a name that does not resolve, TLS, memory)
  Unfinished    // the reader closed the file before the body ended
};

}  // namespace standin
