#pragma once

namespace Profiles {

class TProfileDefinition;
class TProfileChoices;

// Stores the definition's default items as the option panel stores them when a profile is first shown, with
// no window: what a command-line conversion uses for a profile that has no choices yet. A default the panel
// would refuse or have to correct with a message (a frame size or rate that is no number, an odd frame size)
// stores nothing, as a refused one does in the panel. A volume label without a whole percentage raises
// "'%s' is not a valid integer value" after its index is stored.
void StoreDefaultChoices(const TProfileDefinition& definition, const TProfileChoices& choices);

}  // namespace Profiles
