/* The engine's diagnostics for developers (its debug console) in plug-ins
 * for C hosts, whose users never asked for them. */
#ifndef HOST_CFILTER_QUIET_DEBUG_CONSOLE_H
#define HOST_CFILTER_QUIET_DEBUG_CONSOLE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Discards them from now on, unless OSTREVIK_DEBUG_CONSOLE already names a
 * place; called at the plug-in's start, before any other thread. */
void zet_descreen_keep_debug_console_quiet (void);

#ifdef __cplusplus
}
#endif

#endif
