#pragma once
// One program at a time on a device-network adapter: a claim per adapter name and network
// namespace, held while the program has the adapter open. The claim is a name only the kernel
// keeps (no file another user could plant or take), and the kernel lets go of it when its holder
// ends, however it ends, so a copy that was killed never keeps the next one out.
#include <memory>
#include <string>

namespace AdapterClaim {

// Claims the adapter for as long as the result is kept; never blocks. Null, with `holder`
// saying who holds it as the system reports it ("kel_app, process 1234, user alice", or
// "another program" where the system names no process), when another program holds it. Where
// no claim can be made at all the adapter is not refused on a guess: an empty claim is returned.
std::shared_ptr<void> claim(const std::string& adapterName, std::string& holder);

} // namespace AdapterClaim
