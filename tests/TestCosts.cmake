# The seconds the longest tests take, measured on eight busy cores: CTest
# starts the costliest first, so a fresh tree (which has no record of earlier
# runs) does not leave its longest tests, the frame check's shares added last
# among them, to run alone at the end. A tree that has run keeps CTest's own
# record instead. The sanitizer builds spend their time differently.
# Gives the tests of the folder it is called in their costs: once this folder's
# tests exist, and again by the frame check's, added in the top folder (where
# this folder's variables are out of scope: the tables are the function's own).
function(tessarin_set_test_costs)
  set(TESSARIN_TEST_COSTS_OPTIMISED
    media.bench_frames:1=231 media.bench_frames:2=234 media.bench_frames:3=224
    media.videodecoder:1=206 media.videodecoder:2=197 media.videodecoder:3=185 media.videodecoder:4=195
    media.avparser:1=113 media.avparser:2=188 media.avmanager:1=133 media.avmanager:2=108
    media.exportmanager:1=100 media.exportmanager:2=120 window.end_to_end=64 window.picture_number=51
    media.imagesequencedecoder=47 media.decodemanager=42 media.audiodecoder=40 remote.client_api=36
    model.projectfile=32 app.shell_checks=31 window.monitorpanel_gl=30 app.stall_checks:changes=30
    viewer.viewerwidgetendtoend_gl=25 window.monitorpanel=23 app.quit_handover=22 window.colour_card=67)
  set(TESSARIN_TEST_COSTS_SANITIZED
    media.bench_frames:1=517 media.bench_frames:2=477 media.bench_frames:3=480
    media.videodecoder:1=486 media.videodecoder:2=245 media.videodecoder:3=381 media.videodecoder:4=535
    media.avparser:1=283 media.avparser:2=505 media.avmanager:1=173 media.avmanager:2=282
    media.exportmanager:2=143 model.projectfile=274 media.decodemanager=160 window.picture_number=121
    media.audiodecoder=103 window.end_to_end=94 viewer.openglviewer=93 model.projectmanager=92
    viewer.viewerdecoded=91 window.monitorpanel=90 remote.client_api=86 app.quit_handover=85
    app.stall_checks:changes=80 app.stall_checks:sources=60 panels.projectpanel=57 app.shell_checks=50
    window.monitorpanel_gl=45 window.colour_card=150)
  if(TESSARIN_SANITIZE OR TESSARIN_TSAN)
    set(costs ${TESSARIN_TEST_COSTS_SANITIZED})
  else()
    set(costs ${TESSARIN_TEST_COSTS_OPTIMISED})
  endif()
  foreach(entry IN LISTS costs)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 seconds)
    if(TEST "${name}")
      set_tests_properties("${name}" PROPERTIES COST ${seconds})
    endif()
  endforeach()
endfunction()
tessarin_set_test_costs()
