#pragma once
// The subcommands of quarn-data; each takes the arguments after its name and gives the exit code.
namespace quarn::data {

int XexMain(int argc, char** argv);
int LzxMain(int argc, char** argv);
int ArchiveMain(int argc, char** argv);
int ImageMain(int argc, char** argv);
int ScriptMain(int argc, char** argv);
int SoundMain(int argc, char** argv);
int MovieMain(int argc, char** argv);
int SoundPlay(int argc, char** argv);  // sound play, from SoundMain
int BankMain(int argc, char** argv);
int SheetMain(int argc, char** argv);
int PartsMain(int argc, char** argv);
int MapMain(int argc, char** argv);
int LevelsMain(int argc, char** argv);

}  // namespace quarn::data
