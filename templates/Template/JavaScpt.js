// Writes one banner where the page's script element stands. The banner
// arrives escaped for this single-quoted string.
(function () {
  // A page open in an editor shows the script, not the banner.
  if (String(document.designMode).toLowerCase() === 'on') return;
  document.write('{banner_html}');
})();
