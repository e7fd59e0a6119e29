// Status texts to the host: each runs the chunk CallBack('text') in the host's
// state. Whether CallBack exists, compiles or raises is the host's business:
// every send leaves the script stack as it found it and raises nothing, so a
// sender may hold objects with destructors across a send.
#ifndef ZET_DESCREEN_STATUS_CHANNEL_H
#define ZET_DESCREEN_STATUS_CHANNEL_H

struct lua_State;

void RunCallBack(lua_State* L, const char* text);

// False when the host asked to cancel (nothing is sent then). Otherwise sends
// name + ":%" + percent unless that percentage was the last one sent by any
// command of the library.
bool SendProgress(lua_State* L, const char* name, int percent);

void SendOK(lua_State* L, const char* name);
void SendFail(lua_State* L, const char* name);
void SendFailMessage(lua_State* L, const char* name, const char* message);
void SendFalse(lua_State* L, const char* name);
void SendFunctionError(lua_State* L, const char* function, const char* message);

#endif
