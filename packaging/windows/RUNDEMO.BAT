@echo off
rem Runs kroveve.exe on the demo board beside it, then shows the trees.
rem The board's drive C: is the folder demo-board\c; the lister's files go
rem to the folder demo-out.
setlocal
set "HERE=%~dp0"
set "KROVEVE_DRIVE_C=%HERE%demo-board\c"
set "PCBDAT=C:\PCB\PCBOARD.DAT"
if not exist "%HERE%demo-out" mkdir "%HERE%demo-out"
copy /y "%HERE%demo-board\KRO!VEVE.CFG" "%HERE%demo-out" >nul
pushd "%HERE%demo-out"
"%HERE%kroveve.exe" < nul
set STATUS=%ERRORLEVEL%
echo.
echo Exit status %STATUS%. The trees, as kroveve-show.exe reads them back:
"%HERE%kroveve-show.exe"
popd
endlocal & exit /b %STATUS%
