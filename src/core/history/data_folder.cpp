/*
 * Finds the portable data folder beside the running program's own folder.
 */
#include "core/history/data_folder.h"

namespace orvane {

std::string PortableDataFolder() { return PortableDataFolderOf(ProgramFolder()); }

}  // namespace orvane
