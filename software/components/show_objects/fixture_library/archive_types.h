#pragma once

// Registers the archive type names of the fixture template records and the factories
// of the two template stores, for every code the registry does not hold yet. The
// show catalogue calls it at start-up; codes it registered itself stay as they are.
void registerFixtureLibraryArchiveTypes();
