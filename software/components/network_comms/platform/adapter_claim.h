#pragma once
// One program at a time on a device-network adapter: a lock per adapter name and network
// namespace, in a folder every user shares, held while the program has the adapter open. The
// system lets go of it when its holder ends, however it ends, so a copy that was killed never
// keeps the next one out.
#include <memory>
#include <string>

namespace AdapterClaim {

// Claims the adapter for as long as the result is kept. Null, with `holder` saying who holds it
// ("kel_app, process 1234, user alice"), when another program holds it. Where no lock can be
// made at all the adapter is not refused on a guess: an empty claim is returned.
std::shared_ptr<void> claim(const std::string& adapterName, std::string& holder);

} // namespace AdapterClaim
