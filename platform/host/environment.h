// The program's DOS environment block.
#ifndef TOVREN_PLATFORM_HOST_ENVIRONMENT_H
#define TOVREN_PLATFORM_HOST_ENVIRONMENT_H

// Builds the block afresh for a program whose DOS path is `programDosPath`
// ("" when it has none).
void HostBuildEnvironment(const char* programDosPath);

#endif
