@ECHO OFF
REM Fast logon: straight to the main menu.
REM Written by the logon-mode door from KELD!MOR.FST.
CD \BBS
SET LOGON=FAST
REM Skip the news and bulletins.
REM Skip the new-file scan.
GOTO MENU
:MENU
REM The host continues at its main menu.
REM
REM
REM
REM
REM
REM
REM
REM
REM
REM
REM
REM
REM
REM
REM
REM
REM
REM
