// Answers the page's own question and message dialog as a person does: reads
// it and clicks one of its buttons. Each answer is recorded as [kind, text],
// kind "alert" for a message with one button, else "confirm".
'use strict';

// An answer in `answers` is a button label, or true / false: true takes the
// choice that goes on without saving ("Poista", "Älä tallenna", …), false
// "Peruuta". With no answer queued, true.
function buttonFor(labels, answer) {
  if (labels.length === 1) return labels[0];
  if (typeof answer === 'string') return answer;
  if (answer) return labels.find((l) => l !== 'Peruuta' && l !== 'Tallenna');
  return 'Peruuta';
}

function answerDialogs(page) {
  const seen = [];
  const answers = [];
  // The browser's own boxes, which the page must not use: recorded and closed.
  const raw = [];
  page.on('dialog', (d) => {
    raw.push([d.type(), d.message()]);
    d.dismiss().catch(() => {});
  });
  let open = true;
  page.on('close', () => {
    open = false;
  });
  const dlg = page.locator('#askDialog');
  (async () => {
    while (open) {
      try {
        await dlg.waitFor({ state: 'visible', timeout: 0 });
        const text = await page.locator('#askText').textContent();
        const labels = (await page.locator('#askButtons button').allTextContents()).map((l) => l.trim());
        seen.push([labels.length === 1 ? 'alert' : 'confirm', text]);
        const label = buttonFor(labels, answers.length ? answers.shift() : true);
        const button = await page
          .locator('#askButtons')
          .getByRole('button', { name: label, exact: true })
          .elementHandle();
        await button.click();
        // Answered once this button is gone: the dialog closed, or the next
        // question replaced its buttons.
        await page.waitForFunction((b) => !b.isConnected || !b.closest('dialog').open, button, {
          polling: 50,
          timeout: 0,
        });
        await button.dispose();
      } catch {
        // The page closed or went away mid-answer.
        if (page.isClosed()) return;
        await new Promise((r) => setTimeout(r, 20));
      }
    }
  })();
  // Resolves once `count` dialogs have been answered.
  async function wait(count) {
    for (let i = 0; i < 500 && seen.length < count; i++) await new Promise((r) => setTimeout(r, 20));
    if (seen.length < count) throw new Error(`waited for ${count} dialogs, saw ${seen.length}`);
  }
  return { seen, answers, wait, raw };
}

module.exports = { answerDialogs };
