# The sample game's system lines (slot 4): what the story does beside its pages.
#
# The start-up script reads this file into slot 4 and calls its labels by number:
#   0 init         the line breaker's lists (at start-up)
#   1 savecheck    after `save 0` and `save 1` at the title card: a device without a save gets a
#                  clean file image (`save 20`); a file that fails its check bytes is repaired
#                  (`save 21`), written back and then unpacked as a good one
#   2 pathend      as the closing picture shows: the path's achievement, its history lines, the
#                  presence, and the lamp's timer thread beside the picture
#   3 closingwait  waits for A at the closing picture, then wakes the lamp's thread and frees it
#   4 titlecard    waits for A at the title card; BACK held for a second restarts the game
#   5 achievements Y in the title menu: the system's achievements view, the scene held meanwhile
#   6 historyentry X in the history: whether the entry under the cursor kept its page's snapshot
#   7 restore      the loader's restore: the save slot of variable 19, or that history entry
#   8 menurestart  BACK on the title menu: held for a second, it restarts the game as well
# Variables 150 to 169 are this file's own; flags 120 to 139 (120 and 121: the sea path's and the
# woods' end reached in this run; 126: the lamp was woken); saved flags 435 and 436 keep the ends
# in a story save. Variable 10 is 90 while the game fades out to restart.
entry_init:
  goto init
entry_savecheck:
  goto savecheck
entry_pathend:
  goto pathend
entry_closingwait:
  goto closingwait
entry_titlecard:
  goto titlecard
entry_achievements:
  goto achievements
entry_historyentry:
  goto historyentry
entry_restore:
  goto restore
entry_menurestart:
  goto menurestart

init:
  breakchars 0, 1                # no line starts with a closing mark, none ends with an opening one
  eval var[150] = 0              # the path's bit
  eval2 var[151] = 0, var[152] = 0            # the ends reached (bits); the lamp's thread
  eval3 var[153] = 0, var[154] = 3, var[155] = 0   # the lamp's seconds, how many, woken
  evalbyte 0, var[156] = 1       # the scene's group, held while the system's view is up
  evalopt 2, var[157] = 0        # the saves repaired in this run
  evalopt 0
  nop                            # the placeholders the format keeps: they do nothing
  noeffect
  empty
  skipbyte 0
  skipbyteb 0
  evalyield 0, var[158] = 0
  return

savecheck:
  gotoif 1, var[1733] == 2, savecheck_none
  gotoif 1, var[1733] != 250, savecheck_done
  save 21                        # the sections that fail their check are cleared
  save 10                        # the repaired file goes back to the device
  = var[157] += 1
  = var[1733] = 1                # what is left unpacks as a good file
  return
savecheck_none:
  save 20                        # no save on the device yet: the first write starts from nothing
savecheck_done:
  return

pathend:
  presence 4                     # at the light
  achievement 1, var[301]        # 0 the sea path's end, 1 the woods'
  setflagx 120 + var[301]
  copyflagx 120 + var[301], 435 + var[301]
  tablevalue var[301], 150       # the path's bit: 1 or 2
  = var[151] |= var[150]
  gotoflagx 0, 121 - var[301], pathend_log    # the other end not reached yet
  achievement 1, 2               # both ends in one run
pathend_log:
  gototable var[301], pathend_lines
pathend_sea:
  logappend 3, 2, 0, 0, 0        # the end's line in the history
  goto pathend_keeper
pathend_woods:
  logappend 3, 3, 0, 0, 1
pathend_keeper:
  logappend 2, 4                 # the keeper's words, marked read
  progress
  effect 0                       # the effect players move on
  clearflag 126
  spawnx 7, 4, lamp              # the lamp's timer beside the picture
  = var[152] = word[7]
  gotoslotx 4, pathend_done
pathend_lines:                   # the label numbers of pathend_sea and pathend_woods
  .le16 15, 16
pathend_done:
  return

# The lamp: counts three seconds at the closing picture (the pad rumbles with each), then rests
# suspended until the story wakes it as the picture goes.
lamp:
  setword 34, 0
  setwordx 35, var[301]
  = var[153] = 0
lamp_tick:
  waitx 60
  yieldmark
  = var[153] += 1
  trig 2, 158, var[153], 3 - var[153]      # the beam's angle as it turns
  vibratex 0, 100, 100
  waitskippable 6, 0
  vibrate 0, 0, 0
  loopx lamp_tick, var[154]
  suspend
lamp_woken:
  = var[155] = 1
  setflag 126
  suspend

closingwait:
  waitinputforx 60, 0x1000, 1    # a second at a time
  gotoinputx 0, 0x1000, 1, closingwait
  gotoifvalue var[152], closingwait_done     # no lamp
  labeladdr lamp_woken           # the lamp goes on at lamp_woken: its pointer moved, its flag
  = mem[var[152], 8] = word[7]   # cleared
  = mem[var[152], 6] = 0
  = mem[var[152], 0] &= ~0x40000000
  waitflagx 0, 126
  free var[152]
  = var[152] = 0
closingwait_done:
  copyflag 120, 122              # the ends reached so far, for the title
  copyflag 121, 123
  clearflagx 120 + 6             # the lamp's mark
  return

titlecard:
  waitinputx 0x1020, 1           # A or BACK
  gotoinputx 1, 0x1000, 1, titlecard_done
  wait 60
  gotoinputx 0, 0x0020, 0, titlecard # let go before the second is out
  call restart_fade
  reset
titlecard_done:
  return

# On the title menu the same hold restarts the game by the other restart request, which keeps
# the thread on the command until the next frame's start takes the game back to the logo.
menurestart:
  wait 60
  gotoinput 0, 0x0020, 0, menurestart_done    # let go before the second is out
  call restart_fade
  resetalt
menurestart_done:
  return

# Both restarts fade the music first: until it has stopped, at most two seconds. The restart
# that follows discards the thread, the loop's count with it.
restart_fade:
  = var[10] = 90
  soundreset 0                   # a voice still speaking stops at once
  musicstop
restart_fade_wait:
  yield
  soundstate 2
  gotoif 1, word[7] != 0, restart_fade_done
  loop restart_fade_wait, 120
restart_fade_done:
  = var[161] = word[7]
  return

achievements:
  groupflags 1                   # the groups as they stand
  groupx var[156], 1             # the scene holds still
  soundhold 1
  achievement 0
  wait 2
  soundhold 0
  groupflags 0                   # and goes on
  = var[159] += 1
  return

historyentry:
  msglog 3                       # the entry's snapshot into variable 2050 (0xFFFF: none)
  = var[160] = var[2050] != 0xFFFF
  return

restore:
  gotoif 1, var[160] != 0, restore_entry
  loadslot var[19]
  return
restore_entry:
  = var[160] = 0
  msglog 4                       # the game as it stood when the entry's page began
  return

.msg ".,!?:”"
.msg "“"
.msg "The light on the point burns again over the sea."
.msg "The light on the point burns again over the woods."
.msg "{name}Keeper{/name}“You found your way to me. The light is yours to keep.”"
